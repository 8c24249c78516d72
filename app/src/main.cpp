/*
 * Hands argc, argv and the hub's main to framework::start.
 */
#include "app/src/lib.hpp"
#include "framework/core/start.hpp"

int main(int argc, char** argv, char**)
{
    return framework::start(argc, argv, &orvane_hub::main);
}
