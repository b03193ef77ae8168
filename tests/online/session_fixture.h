// A session on a scripted transport, for tests that play the server's side
// line by line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "tests/online/report_print.h"
#include "tests/online/scripted_transport.h"

namespace onlinetest {

class SessionFixture : public testing::Test {
protected:
    SessionFixture() {
        auto owned = std::make_unique<ScriptedTransport>();
        net = owned.get();
        session = std::make_unique<online::Session>(std::move(owned));
    }

    // The server's lines arrive; the session reads them in one frame.
    void receive(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) net->incoming.push_back(line);
        session->update(16);
    }

    ScriptedTransport* net = nullptr;  // owned by the session
    std::unique_ptr<online::Session> session;
};

}  // namespace onlinetest
