/*
 * Enters the program: start_shell runs start-up and ends the process with its code.
 */
#include "main/start_shell.h"

int main() { veluna::start_shell(); }
