/*
 * Turns on crash reports before the launcher runs; its result becomes the exit status.
 */
#include "desktop/linux/launcher/run.h"
#include "desktop/linux/shell/crash_report.h"

int main(int argc, char** argv) {
    vmq::webview::report_crashes();
    return vmq::run(argc, argv);
}
