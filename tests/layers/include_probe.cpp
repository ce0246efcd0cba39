// Includes one header, named by the build. Built against a library that must not see that
// header, it does not compile; built against the windows, it does.
#include CUEMARK_PROBED_HEADER
