#pragma once
// Events of a headless run: one JSON line each on standard error,
// {"event":NAME,"payload":VALUE}.

#include "core/app.h"

#include <mutex>
#include <string>

namespace vmq::run {

class StderrEvents : public EventSink {
  public:
    void emit(const std::string& event, std::string payload_json) override;

  private:
    std::mutex mutex_;
};

} // namespace vmq::run
