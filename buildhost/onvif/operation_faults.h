// SPDX-License-Identifier: MIT
/*
 * Answers a tester plans for the services: the next N requests of one
 * operation (or of every operation) answer a given fault, or wait a given
 * time before their answer, so that a client's handling of a failing or
 * slow camera can be tested at the moment the test chooses. Planned from
 * the control channel on one thread, taken by the dispatcher on another.
 */
#ifndef WSPTZMD_ONVIF_OPERATION_FAULTS_H
#define WSPTZMD_ONVIF_OPERATION_FAULTS_H

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "soap_message.h"

/* Every operation, in a plan. */
constexpr const char *ANY_OPERATION = "*";

/* The longest delay a plan may ask for: a client's own timeout is shorter. */
constexpr guint MAX_PLANNED_DELAY_MS = 120000;

struct planned_answer {
  std::optional<onvif::soap_fault> fault;
  guint delay_ms = 0;
};

class operation_faults {
public:
  /* The next `count` requests of `operation` (a local name such as
   * "GetStatus", or ANY_OPERATION) answer `fault`; replaces an earlier
   * plan of faults for the same operation. A count of 0 clears it. */
  void plan_fault(const std::string &operation, const onvif::soap_fault &fault, guint count);
  /* The same for a delay before the answer, at most MAX_PLANNED_DELAY_MS. */
  void plan_delay(const std::string &operation, guint delay_ms, guint count);
  void clear();

  /* What the next request of `operation` gets, using up one of each
   * matching plan: a plan for the operation itself before one for every
   * operation. */
  planned_answer take(const char *operation);

private:
  struct plan {
    std::string operation;
    std::optional<onvif::soap_fault> fault; /* unset: a delay */
    guint delay_ms = 0;
    guint left = 0;
  };
  void replace(plan p);
  plan *match(const char *operation, bool fault);

  std::mutex lock;
  std::vector<plan> plans;
};

#endif
