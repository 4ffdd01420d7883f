// The route table as the program assembles it from every feature's rows: each route of the API
// resolves to exactly one handler, no method and path is served twice, and the requests the HTTP
// engine answers before routing have their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "TavlinMac/api/route_table.h"
#include "TavlinMac/app/program_routes.h"
#include "tests/api/api_router_fixture.h"

namespace tavlin {
namespace {

using MethodAndPath = std::pair<std::string, std::string>;

TEST_F(ApiRouterTest, TheProgramTableServesEveryRouteOnceAndNamesWhatIsAnsweredBeforeRouting) {
    const std::shared_ptr<ApiRouter> program = makeProgramRouter(server, {});

    std::map<MethodAndPath, int> routed;
    std::map<MethodAndPath, PreRoutingHandler> beforeRouting;
    for (const RouteRow& row : program->table()) {
        for (std::string_view method : row.methods) {
            if (method.empty()) continue;
            const MethodAndPath key{std::string(method), std::string(row.path)};
            SCOPED_TRACE(key.first + " " + key.second);
            if (row.beforeRouting == PreRoutingHandler::none) {
                EXPECT_TRUE(row.handler) << "a routed row without a handler";
                ++routed[key];
            } else {
                EXPECT_FALSE(row.handler) << "the HTTP engine answers this row, not a handler";
                EXPECT_TRUE(beforeRouting.emplace(key, row.beforeRouting).second)
                    << "served twice before routing";
            }
        }
    }

    // Every method and path of the API's table has exactly one row, and nothing else is routed.
    std::map<MethodAndPath, int> expected;
    for (const ApiRouteRow& row : apiRouteTable) {
        for (std::string_view method : row.methods) {
            if (!method.empty()) expected[{std::string(method), std::string(row.path)}] = 1;
        }
    }
    EXPECT_EQ(routed, expected);

    const std::map<MethodAndPath, PreRoutingHandler> engineRows = {
        {{"POST", std::string(CVConstants::Route::upload)}, PreRoutingHandler::streamedUpload},
        {{"GET", std::string(CVConstants::Route::macFilesRaw)}, PreRoutingHandler::rawDownload},
        {{"POST", std::string(CVConstants::Route::camStream)}, PreRoutingHandler::cameraStream},
    };
    EXPECT_EQ(beforeRouting, engineRows);

    // Every path the kit names has a row of one kind or the other.
    for (std::string_view path : CVConstants::Route::all) {
        const auto hasPath = [path](const auto& entry) { return entry.first.second == path; };
        EXPECT_TRUE(std::any_of(routed.begin(), routed.end(), hasPath) ||
                    std::any_of(beforeRouting.begin(), beforeRouting.end(), hasPath))
            << path;
    }
}

}  // namespace
}  // namespace tavlin
