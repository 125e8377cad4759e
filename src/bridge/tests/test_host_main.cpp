// The program entry's host path on its own: no desktop code linked.
#include "bridge/host.h"

int main() {
  if (qt::bridge::is_native_messaging_launch()) qt::bridge::run_host_and_exit();
  return 3;
}
