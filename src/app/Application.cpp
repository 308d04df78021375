/*
 * Holds the process's single TApplication, created on its first use.
 */
#include "app/Application.h"

namespace orisonary {

TApplication& Application() {
  static TApplication application;
  return application;
}

}  // namespace orisonary
