#pragma once
// The desktop shell on GTK 3 + WebKitGTK: one application instance per session,
// the window "main" showing the embedded pages, the app:// and sprite:// schemes,
// the page bridge and the shell operations the pages are granted.

#include "config/app_context.h"
#include "core/app.h"
#include "core/command_call.h"
#include "core/uri_scheme.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The toolkit's objects as their own headers name them, so that what includes this
// header does not pull in GTK or WebKit.
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vmq::webview {

struct Shell;

// Runs one of the program's own commands; false when the name is not one of them.
using CommandHandler = std::function<bool(CommandCall)>;
using SecondInstanceHandler =
    std::function<void(Shell&, const std::vector<std::string>& args, const std::string& cwd)>;
using SetupHook = std::function<void(Shell&)>;

struct Listener {
    std::int64_t id = 0;
    std::string event;
    std::int64_t handler = 0; // the page's callback number
};

struct Shell {
    // Registrations, made before run().
    SecondInstanceHandler on_second_instance;
    std::vector<std::string> deep_link_schemes;
    std::map<std::string, SchemeHandler> schemes; // besides "app", the pages' own
    SetupHook setup;
    CommandHandler commands;
    // Runs when a new document of the pages replaces the old one (a reload by the
    // pages, or one after the web process died): the calls the old pages made will
    // never see their answers.
    std::function<void()> pages_replaced;

    AppContext context;
    // The launcher's data folder; the web view keeps the pages' storage below it.
    std::filesystem::path data_dir;
    GtkApplication* application = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool started = false; // the first command line has opened the window
    std::vector<Listener> listeners;
    std::int64_t next_listener = 0;
    // Start page below app://localhost/; the self-check build may replace it.
    std::string start_page;
    // Set by the self-check build when it drives this run.
    std::function<void(Shell&, const std::string& stage, const std::string& result_json)> self_check_report;
#ifdef VMQ_AUTOMATION
    // Set by "--automation" in the automation build: WebKit's WebDriver drives the window.
    bool automation = false;
#endif
};

// Builds the application from the context and runs its event loop. In a second
// start it hands the command line to the running instance and returns 0; when it
// cannot reach that instance, it says so and returns 1.
int run_shell(Shell& shell, AppContext context, int argc, char** argv);

// Leaves the minimised state, shows and focuses the window; safe from any thread.
void reveal_main_window(Shell& shell);

// Delivers an event to the page listeners of its name; safe from any thread.
void emit_event(Shell& shell, const std::string& event, std::string payload_json);

// The EventSink and WindowOps that command bodies use.
class ShellEvents : public EventSink {
  public:
    explicit ShellEvents(Shell& shell) : shell_(shell) {}
    void emit(const std::string& event, std::string payload_json) override;

  private:
    Shell& shell_;
};

class ShellWindow : public WindowOps {
  public:
    explicit ShellWindow(Shell& shell) : shell_(shell) {}
    void reveal_main_window() override;

  private:
    Shell& shell_;
};

} // namespace vmq::webview
