// SPDX-License-Identifier: MIT
#include "operation_faults.h"

#include <algorithm>

// Keeps a list of planned answers and hands them out as requests come in, counting each plan down.
// Planning a fault or a delay replaces the plan of that kind for the same operation, so one
// operation holds at most one of each. Every public method takes the lock, and replace takes it
// for the planners.
void operation_faults::replace(plan p)
{
  std::lock_guard<std::mutex> hold(lock);
  const bool is_fault = p.fault.has_value();
  plans.erase(std::remove_if(plans.begin(), plans.end(),
                             [&](const plan &old) {
                               return old.operation == p.operation &&
                                      old.fault.has_value() == is_fault;
                             }),
              plans.end());
  if (p.left > 0)
    plans.push_back(std::move(p));
}

void operation_faults::plan_fault(const std::string &operation, const onvif::soap_fault &fault,
                                  guint count)
{
  replace(plan{operation, fault, 0, count});
}

void operation_faults::plan_delay(const std::string &operation, guint delay_ms, guint count)
{
  replace(plan{operation, std::nullopt, std::min(delay_ms, MAX_PLANNED_DELAY_MS), count});
}

void operation_faults::clear()
{
  std::lock_guard<std::mutex> hold(lock);
  plans.clear();
}

// Needs the lock already held. The pointer is into the vector, so it must not be used after plans
// changes.
operation_faults::plan *operation_faults::match(const char *operation, bool fault)
{
  plan *any = nullptr;
  for (plan &p : plans) {
    if (p.fault.has_value() != fault)
      continue;
    if (p.operation == operation)
      return &p;
    if (p.operation == ANY_OPERATION)
      any = &p;
  }
  return any;
}

planned_answer operation_faults::take(const char *operation)
{
  std::lock_guard<std::mutex> hold(lock);
  planned_answer answer;
  if (plans.empty())
    return answer;
  // One request can use up a fault and a delay together.
  if (plan *p = match(operation, true)) {
    answer.fault = p->fault;
    p->left--;
  }
  if (plan *p = match(operation, false)) {
    answer.delay_ms = p->delay_ms;
    p->left--;
  }
  // Spent plans go before the lock is released, so no stored count is 0 and the unsigned
  // decrements above cannot wrap.
  plans.erase(std::remove_if(plans.begin(), plans.end(), [](const plan &p) { return !p.left; }),
              plans.end());
  return answer;
}
