#include "lib.hpp"

int main(int argc, char** argv) { return tavelo::run(argc, argv); }
