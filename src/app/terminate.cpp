// The C++ runtime's handler for an exception that nobody catches, in place of its default one.
// The default names the exception's type, and so links in the runtime's demangler: some 45 KB
// of code that a start maps in (the kernel maps the neighbours of every page of code run) and
// never runs. This one reports the same but for the type's name. Linked only into the program
// where the C++ runtime is linked in statically; there it takes the default's place.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    std::exception_ptr active = std::current_exception();
    if (!active) {
        std::fputs("terminate called without an active exception\n", stderr);
        std::abort();
    }
    try {
        std::rethrow_exception(active);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminate called after throwing an exception\n  what():  %s\n",
                     e.what());
    } catch (...) {
        std::fputs("terminate called after throwing an exception\n", stderr);
    }
    std::abort();
}

} // namespace __gnu_cxx
