#include "desktop/linux/launcher/run.h"

int main(int argc, char** argv) {
    return vmq::run(argc, argv);
}
