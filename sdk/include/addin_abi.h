// How a virtual table begins on each target. The platform is built with MSVC on Windows, whose
// tables have ONE destructor slot (a "deleting destructor" taking flags and freeing the object
// when flags & 1). GCC emits two slots for a virtual destructor, so under mingw every interface
// declares that single slot itself, as the function below, instead of a virtual destructor.
// On Linux the platform is built with g++: ordinary virtual destructors (two slots, Itanium ABI).
#pragma once

#if defined(_WIN32) && !defined(_MSC_VER)
#define TAVENOR_DELETING_DESTRUCTOR_SLOT 1
#else
#define TAVENOR_DELETING_DESTRUCTOR_SLOT 0
#endif

#if TAVENOR_DELETING_DESTRUCTOR_SLOT
// First slot of every interface table. The implementation destroys the complete object, frees
// it when (flags & 1) and returns this.
#define TAVENOR_INTERFACE_DESTRUCTOR(Name)                  \
 public:                                                    \
  virtual void* deletingDestructor(unsigned int flags) = 0; \
                                                            \
 protected:                                                 \
  ~Name() = default;                                        \
                                                            \
 public:
#else
#define TAVENOR_INTERFACE_DESTRUCTOR(Name) \
 public:                                   \
  virtual ~Name() = default;
#endif
