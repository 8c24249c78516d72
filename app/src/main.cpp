#include "app/src/lib.hpp"
#include "framework/core/start.hpp"

int main(int, char**, char**)
{
    return framework::start(&orvane_hub::main);
}
