#include <iostream>

int main()
{
    std::cerr << "usage: zorvane-cli [--dir PROGRAM_FOLDER] COMMAND\n";
    return 2;
}
