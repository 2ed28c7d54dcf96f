#include "lib.hpp"

namespace tavelo {
int run(int, char**) { return 0; }
}  // namespace tavelo
