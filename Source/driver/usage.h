// The answers to --help and --version: a Debian program's usual manners.
#pragma once

// The short usage: how to start the engine, its options and command words.
void print_usage();
// "Orlo 5.50".
void print_version();
