// What ends Ombravel when an error escapes everything (the run catches its own; this is the last
// resort). The runtime's default prints the error's type, demangled, to the standard error stream,
// which a window program does not have, and the demangler and the formatted output it needs are
// about 60 KB of the program. This one ends the program the same way, without the text.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::abort();
}

}  // namespace __gnu_cxx
