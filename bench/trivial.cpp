// A C++ program that does next to nothing (a string, no stream), linked like the program (the
// C++ runtime linked in): the scale for the memory figures.
#include <string>

int main(int argc, char** argv) {
    std::string arg = argc > 1 ? argv[1] : "";
    return static_cast<int>(arg.size() % 2);
}
