// Closing a descriptor without waiting for it.
#include "common/background_close.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

namespace zuvok {
namespace {

void* CloseDescriptor(void* fd) {
  (void)::close(static_cast<int>(reinterpret_cast<intptr_t>(fd)));
  return nullptr;
}

}  // namespace

void CloseInBackground(int fd) {
  // The thread starts with every signal blocked, so that an interrupt still
  // reaches the conversation, whose reads it ends.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = ::pthread_attr_init(&attributes) == 0;
  if (started) {
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started =
        ::pthread_create(&thread, &attributes, CloseDescriptor, reinterpret_cast<void*>(intptr_t{fd})) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) (void)::close(fd);
}

}  // namespace zuvok
