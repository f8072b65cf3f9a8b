// qmb512-report: the virtual board's reports for a real board, from its console capture.
#include <cstdio>

#include "cli/report_cli.h"

int main(int argc, char **argv) { return vb::report_main(argc, argv, stdin, stdout, stderr); }
