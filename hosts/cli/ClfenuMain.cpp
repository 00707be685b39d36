// clfenu: runs a program or inline code from the command line.
#include "hosts/cli/CommandLineMessages.h"
#include "hosts/cli/CommandLineRunner.h"

int main(int argc, char** argv) {
  FENU_Command_Line::initCommandLineHost();
  return FENU_Command_Line::clfenuMain(argc, argv);
}
