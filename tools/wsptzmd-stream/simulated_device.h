/*
 * A simulated PTZ head that publishes its state in the status-cache
 * stand-in the way the firmware does: a thread writes the whole group at
 * the device's own update rate while the host samples it.
 */
#ifndef WSPTZMD_STREAM_SIMULATED_DEVICE_H
#define WSPTZMD_STREAM_SIMULATED_DEVICE_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <glib.h>

/* Updates per second, as the device reports it in UPDATE_RATE. */
constexpr gint32 SIMULATED_UPDATE_RATE = 10;

class simulated_device {
public:
  /* Writes the scenario's first state into `group` of the stand-in. */
  simulated_device(guint32 group, double speed);
  ~simulated_device();
  simulated_device(const simulated_device &) = delete;
  simulated_device &operator=(const simulated_device &) = delete;

  /* Plays the scenario on its own thread; after its end the head stays
   * idle, still updating, until stop(). */
  void start();
  void stop();

  /* True once the scenario's last state has been published and held for a
   * moment: a sample taken after this sees the head at rest. */
  bool scenario_done() const { return done.load(std::memory_order_acquire); }

private:
  void run();
  void publish(unsigned step);

  std::string group_name;
  gint64 update_period_us;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::atomic<bool> done{false};
};

#endif
