#include "core/GlobalData.h"

// The texts are constructed before the default-priority static objects of every other
// translation unit, so those may use them during their own initialisation.

#if defined(__x86_64__)
#define VELTRA_ARCH_NAME "x86-64"
#elif defined(__aarch64__)
#define VELTRA_ARCH_NAME "ARM64"
#elif defined(__i386__)
#define VELTRA_ARCH_NAME "x86"
#else
#define VELTRA_ARCH_NAME "unknown architecture"
#endif

#if defined(__linux__)
#define VELTRA_OS_NAME "Linux"
#elif defined(__APPLE__)
#define VELTRA_OS_NAME "macOS"
#else
#define VELTRA_OS_NAME "Unknown OS"
#endif

__attribute__((init_priority(101))) const std::string versionString = VELTRA_VERSION; // the CMake project's version
__attribute__((init_priority(101))) const std::string buildPlatformText = VELTRA_OS_NAME " " VELTRA_ARCH_NAME " build.";

constinit Mutex libraryInitMutex;
constinit Mutex directionNumbersMutex;
constinit Mutex openCLMutex;
__attribute__((init_priority(101))) std::string openCLErrorMessage;
__attribute__((init_priority(101))) const std::string openCLGlobalQualifier = "__global";
constinit Mutex printMutex;
constinit Mutex profilerMutex;

constinit std::vector<Veltra::TaskRef> parallelForTasks;
