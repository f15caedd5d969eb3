/*
 * Hands the arguments to Execute; should that return, main yields 0.
 */
#include "commands/root.h"

int main(int argc, char** argv) { tarnwick::commands::Execute(argc, argv); }
