# The desktop program: run() with the GTK window shell, kept out of vmq_app so
# command bodies stay headless.
add_library(vmq_run STATIC run.cpp)
target_link_libraries(vmq_run PUBLIC vmq_commands_table vmq_webview vmq_config_pages vmq_platform)
add_executable(velmora-launcher main.cpp)
target_link_libraries(velmora-launcher PRIVATE vmq_run)
