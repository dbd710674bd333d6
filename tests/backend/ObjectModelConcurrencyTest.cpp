/*
 * Runs two thread-safety tests. In the first, one thread registers 200 kinds for TestSpecialShow
 * while four threads build objects from documents naming those kinds; each built object must read
 * its fields correctly, whichever class it got. In the second, four threads post notifications
 * while the main thread removes the observer, and no callback may start after removal returns.
 */
#include "ModelFixtures.h"

#include "libbackend/base/NotificationCenter.h"
#include "libbackend/base/QRNJSONParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace ZORBEL;
using namespace ZORBEL::test;

// Registration on one thread while others build objects by kind and bind accessors for the first
// time: the kind registry and the stored-dispatch table are locked.
TEST(ObjectModelConcurrency, KindsRegisterWhileOtherThreadsBuild)
{
    constexpr int KINDS = 200;
    // Every thread spins on go, so registration and building start together and overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::thread registrar(
        [&]
        {
            while (!go.load())
            {
                std::this_thread::yield();
            }
            for (int i = 0; i < KINDS; ++i)
            {
                QRNObject::registerObjectClassForKind(TestSpecialShow::staticClass(),
                                                      "race#" + std::to_string(i));
            }
        });
    std::vector<std::thread> builders;
    std::atomic<int> wrongClass{0};
    for (int t = 0; t < 4; ++t)
    {
        builders.emplace_back(
            [&, t]
            {
                while (!go.load())
                {
                    std::this_thread::yield();
                }
                for (int i = 0; i < KINDS; ++i)
                {
                    // Each builder visits the kinds in its own order, offset by 37 per thread;
                    // thread 1, for example, starts at race#37. A kind may not be registered yet,
                    // so the result can be either TestShow or TestSpecialShow.
                    std::string text = R"({"kind":"race#)" + std::to_string((i + t * 37) % KINDS) +
                                       R"(","showName":"A","badge":"b","asset_list":[{"url":"u"}]})";
                    std::optional<JsonValue> json = QRNJSONParser::objectWithString(text, nullptr);
                    QRNValue built =
                        QRNObject::objectForJSON(*json, &TestShow::staticClass(), nullptr, nullptr);
                    // objectAs<TestShow> succeeds for either class because TestSpecialShow derives
                    // from TestShow, and in both cases the first asset must be built as TestImage.
                    auto show = built.objectAs<TestShow>();
                    if (!show || show->showName().asString() != "A" ||
                        !(*show->assets().array())[0].objectAs<TestImage>())
                    {
                        ++wrongClass;
                    }
                    // Only objects actually built as the registered subclass are checked for its
                    // badge field.
                    if (auto special = built.objectAs<TestSpecialShow>())
                    {
                        wrongClass += special->badge().asString() == "b" ? 0 : 1;
                    }
                }
            });
    }
    go = true;
    registrar.join();
    for (std::thread& builder : builders)
    {
        builder.join();
    }
    EXPECT_EQ(wrongClass.load(), 0);
    // After all the joins every registration has finished, so the last kind must map to
    // TestSpecialShow.
    EXPECT_EQ(QRNObject::registeredObjectClassForKind("race#199"), &TestSpecialShow::staticClass());
}

// Once removeObserver returns, the observer is not running and never runs again, whichever thread
// posts.
TEST(NotificationConcurrency, RemovalFromAnotherThreadWaitsForARunningObserver)
{
    NotificationCenter center;
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};
    std::atomic<int> calls{0};
    NotificationCenter::ObserverId id = center.addObserver("tick", nullptr,
                                                           [&](const Notification&)
                                                           {
                                                               ++calls;
                                                               // Yielding inside the callback widens the window in
                                                               // which removal can happen while the observer is
                                                               // running.
                                                               std::this_thread::yield();
                                                               if (removed.load())
                                                               {
                                                                   ++callsAfterRemoval;
                                                               }
                                                           });
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
    {
        posters.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    center.post("tick", nullptr);
                }
            });
    }
    while (calls.load() < 100)
    {
        std::this_thread::yield();
    }
    center.removeObserver(id);
    // removed is set only after removeObserver returns, so any callback that sees it true was
    // still running after removal returned.
    removed = true;
    // Snapshot taken once removal has returned. If calls still equals it after the posters stop,
    // no callback started later.
    int atRemoval = calls.load();
    stop = true;
    for (std::thread& poster : posters)
    {
        poster.join();
    }
    EXPECT_EQ(callsAfterRemoval.load(), 0);
    EXPECT_EQ(calls.load(), atRemoval);
}
