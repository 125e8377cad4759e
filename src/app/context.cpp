#include "app/context.h"

#include <pthread.h>

#include <exception>
#include <optional>

namespace qt::app {
namespace {

struct Job {
  std::optional<ApplicationContext> context;
  bool failed = false;
};

void* build(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    job->context = generated_context();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

ApplicationContext generated_context() {
  ApplicationContext c;
  c.config = config::app_config();
  c.assets = &embedded_assets();
  return c;
}

Result<ApplicationContext> context_thread() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return err("unable to create thread with 8MiB stack");
  Job job;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kContextStackSize) == 0 &&
                 pthread_create(&thread, &attr, build, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return err("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (job.failed || !job.context)
    return err("the generated application context failed during its creation");
  return std::move(*job.context);
}

}  // namespace qt::app
