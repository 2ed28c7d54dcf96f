/*
 * Passes control to tavelo::run; once that returns, the process exits with status 0.
 */
#include "lib.hpp"

int main() { tavelo::run(); }
