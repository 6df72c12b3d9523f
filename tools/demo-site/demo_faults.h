#pragma once
// The demo site's fault switch: while it runs, any endpoint (or all of them) can be
// made to hang, answer slowly, fail with a status, cut its body short or send
// malformed JSON, so that the launcher can be tried against a site in trouble.

#include "common/result.h"
#include "fake_site/fake_site.h"

#include <string>

namespace vmq::demo {

// What `POST /demo/fault` sets, read from its query.
struct FaultSetting {
    std::string path;    // full request path; a trailing "*" makes it a prefix
    std::string method;  // "GET", "POST", or "*" for both
    bool normal = false; // no fault: the route answers as it always does
    test::Fault fault;
};

// Reads the switch's query parameters (see add_demo_fault_routes); fails with a
// line for the caller naming what is wrong.
Result<FaultSetting> parse_fault_setting(const std::string& endpoint, const std::string& path,
                                         const std::string& method, const std::string& mode,
                                         const std::string& ms);

// POST "/demo/fault?endpoint=E&mode=M[&method=GET|POST][&ms=N]" sets how endpoint E
// under the REST base ("/library"; "*" for every one) answers from now on, or
// "path=P" instead of "endpoint" a path outside it ("/files/*"). Modes: "normal",
// "hang" (never answers until set back), "slow" (answers after N ms, 8000 unless
// given), "500", "503", "401", "cut" (closes the connection mid-body), "malformed"
// (200 with a body that is not JSON), "drop" (closes without any reply).
// POST "/demo/fault?reset" sets every endpoint back and lets hanging requests go.
void add_demo_fault_routes(test::FakeSite& site);

} // namespace vmq::demo
