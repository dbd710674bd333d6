// The camera controller's sensor debug stream: a server thread on the loopback address, fed
// through the per-thread record rings, read by real TCP clients of the test. Every wait is on a
// condition (bounded polls), never a fixed sleep.
#include "engine/scene/SGCameraController.h"
#include "engine/scene/SensorStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Polls the condition every millisecond; false after ten seconds, which only a broken build
// reaches.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// A blocking client socket of the test's own.
class Client
{
public:
    explicit Client(unsigned short port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool isConnected() const { return m_connected; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Reads until `size` bytes arrived or nothing more comes within the timeout of each poll.
    std::vector<u8> read(size_t size, int pollMs = 5000)
    {
        std::vector<u8> bytes;
        while (bytes.size() < size)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, pollMs) <= 0)
                break;
            u8 buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof(buffer), size - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    // Whether anything is waiting to be read right now.
    bool hasPending()
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

struct Record
{
    i32 id;
    f32 x, y, z, w;
};

Record decode(const u8* bytes)
{
    // The wire is little-endian; decoded byte by byte so the test does not lean on the host's order.
    auto word = [bytes](int offset)
    {
        return u32(bytes[offset]) | u32(bytes[offset + 1]) << 8 | u32(bytes[offset + 2]) << 16 |
               u32(bytes[offset + 3]) << 24;
    };
    Record r{};
    r.id = static_cast<i32>(word(0));
    u32 bits[4] = {word(4), word(8), word(12), word(16)};
    std::memcpy(&r.x, &bits[0], 4);
    std::memcpy(&r.y, &bits[1], 4);
    std::memcpy(&r.z, &bits[2], 4);
    std::memcpy(&r.w, &bits[3], 4);
    return r;
}

// Threads of this process whose name is the server's.
int serverThreads()
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent* entry = ::readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file)
            continue;
        char name[64] = {};
        if (std::fgets(name, sizeof(name), file) && std::string(name).rfind("sensorserver", 0) == 0)
            ++count;
        std::fclose(file);
    }
    ::closedir(dir);
    return count;
}

// Whether a listener answers on the port.
bool somethingListens(unsigned short port)
{
    Client probe(port);
    return probe.isConnected();
}

class SensorStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SGCameraController::getServerConnectionCount(), 0); }
    void TearDown() override { EXPECT_EQ(SGCameraController::getServerConnectionCount(), 0); }

    // A controller whose server listens on a free loopback port.
    std::unique_ptr<SGCameraController> startedController()
    {
        auto controller = std::make_unique<SGCameraController>();
        controller->setSensorServerPort(0);
        controller->startSensorServer();
        return controller;
    }
};

TEST_F(SensorStreamTest, RecordsArriveWholeAndLittleEndianOnlyWhileAClientIsCounted)
{
    auto controller = startedController();
    const unsigned short port = controller->getSensorServerBoundPort();
    ASSERT_NE(port, 0);
    EXPECT_NE(port, SGCameraController::SENSOR_PORT);
    // Nothing is queued without a client: a client that comes later receives none of it.
    controller->sendSensorData(99, Quaternion(9.0f, 9.0f, 9.0f, 9.0f));

    Client client(port);
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(waitFor([] { return SGCameraController::getServerConnectionCount() == 1; }));
    EXPECT_FALSE(client.hasPending());

    const Quaternion sent[] = {{0.5f, -0.25f, 1e-7f, 0.75f}, {-1.0f, 2.0f, -3.0f, 4.0f}, {0, 0, 0, 1}};
    std::vector<Record> received;
    for (i32 i = 0; i < 3; ++i)
    {
        controller->sendSensorData(-7 + i * 1000000, sent[i]);
        // One record at a time, so the two-record ring never drops here.
        const std::vector<u8> bytes = client.read(SGCameraController::SENSOR_RECORD_SIZE);
        ASSERT_EQ(bytes.size(), SGCameraController::SENSOR_RECORD_SIZE);
        received.push_back(decode(bytes.data()));
    }
    for (i32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(received[i].id, -7 + i * 1000000);
        EXPECT_EQ(received[i].x, sent[i].x);
        EXPECT_EQ(received[i].y, sent[i].y);
        EXPECT_EQ(received[i].z, sent[i].z);
        EXPECT_EQ(received[i].w, sent[i].w);
    }
    // The record queued before the client came never arrives.
    EXPECT_FALSE(client.hasPending());
}

TEST_F(SensorStreamTest, TheRingHoldsTwoRecordsAndDropsAThirdBeforeTheDrain)
{
    Multibuffer buffer(SensorStreamServer::BUFFER_SIZE, SensorStreamServer::MINIMUM_WRITE,
                       SensorStreamServer::SIGNAL_THRESHOLD);
    for (int i = 0; i < 2; ++i)
    {
        u32 available = 0;
        char* span = buffer.lockWrite(available);
        ASSERT_NE(span, nullptr);
        ASSERT_GE(available, 20u);
        std::memset(span, i + 1, 20);
        buffer.unlockWrite(20);
    }
    u32 available = 0;
    EXPECT_EQ(buffer.lockWrite(available), nullptr);
    EXPECT_EQ(available, 0u);
    buffer.unlockWrite(0);

    // A reader on another thread drains both records; then there is room again.
    std::vector<u8> drained;
    std::thread reader(
        [&]
        {
            u32 readable = 0;
            const char* span = buffer.lockRead(readable);
            if (span)
                drained.assign(span, span + readable);
            buffer.unlockRead(readable);
        });
    reader.join();
    ASSERT_EQ(drained.size(), 40u);
    EXPECT_EQ(drained[0], 1);
    EXPECT_EQ(drained[39], 2);
    EXPECT_NE(buffer.lockWrite(available), nullptr);
    EXPECT_GE(available, 20u);
    buffer.unlockWrite(0);
}

TEST_F(SensorStreamTest, ASecondClientIsServedAfterTheFirstLeaves)
{
    auto controller = startedController();
    const unsigned short port = controller->getSensorServerBoundPort();
    ASSERT_NE(port, 0);
    {
        Client first(port);
        ASSERT_TRUE(first.isConnected());
        ASSERT_TRUE(waitFor([] { return SGCameraController::getServerConnectionCount() == 1; }));
        controller->sendSensorData(1, Quaternion());
        EXPECT_EQ(first.read(20).size(), 20u);
    }
    // The departure is seen by a failed send: keep sending until the server has let go.
    ASSERT_TRUE(waitFor(
        [&]
        {
            controller->sendSensorData(2, Quaternion());
            return SGCameraController::getServerConnectionCount() == 0;
        }));
    Client second(port);
    ASSERT_TRUE(second.isConnected());
    ASSERT_TRUE(waitFor([] { return SGCameraController::getServerConnectionCount() == 1; }));
    controller->sendSensorData(3, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    const std::vector<u8> bytes = second.read(20);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(decode(bytes.data()).id, 3);
    EXPECT_EQ(decode(bytes.data()).y, 1.0f);
}

TEST_F(SensorStreamTest, DestroyingTheControllerStopsTheServerFreesThePortAndForgetsItsClient)
{
    ASSERT_EQ(serverThreads(), 0);
    auto controller = startedController();
    // A second start keeps the one server.
    const unsigned short port = controller->getSensorServerBoundPort();
    controller->startSensorServer();
    EXPECT_EQ(controller->getSensorServerBoundPort(), port);
    EXPECT_EQ(serverThreads(), 1);
    Client client(port);
    ASSERT_TRUE(waitFor([] { return SGCameraController::getServerConnectionCount() == 1; }));

    controller.reset();
    EXPECT_EQ(SGCameraController::getServerConnectionCount(), 0);
    EXPECT_EQ(serverThreads(), 0);
    EXPECT_FALSE(somethingListens(port));
    // The port can be listened on again at once.
    SensorStreamServer again(port, SGCameraController::s_clientConnectionCount);
    EXPECT_EQ(again.waitForPort(), port);
}

TEST_F(SensorStreamTest, WithoutAStartedServerNothingListensAndNothingIsSent)
{
    SGCameraController controller;
    controller.setSensorServerPort(0);
    EXPECT_FALSE(controller.isSensorServerStarted());
    EXPECT_EQ(controller.getSensorServerBoundPort(), 0);
    controller.sendSensorData(1, Quaternion());
    EXPECT_EQ(serverThreads(), 0);
}

TEST_F(SensorStreamTest, AServerThatCannotListenEndsAndCountsNoClient)
{
    SensorStreamServer holder(0, SGCameraController::s_clientConnectionCount);
    const unsigned short taken = holder.waitForPort();
    ASSERT_NE(taken, 0);
    SGCameraController controller;
    controller.setSensorServerPort(taken);
    controller.startSensorServer();
    EXPECT_EQ(controller.getSensorServerBoundPort(), 0);
    ASSERT_TRUE(waitFor([] { return serverThreads() == 1; })); // only the holder's
    controller.sendSensorData(1, Quaternion());
    EXPECT_EQ(SGCameraController::getServerConnectionCount(), 0);
}

TEST_F(SensorStreamTest, TheClientSideConnectsToALocalServerAndStops)
{
    auto server = startedController();
    const unsigned short port = server->getSensorServerBoundPort();
    SGCameraController client;
    client.setSensorServerPort(port);
    EXPECT_TRUE(client.startSensorClient());
    EXPECT_TRUE(client.startSensorClient()); // already connected
    ASSERT_TRUE(waitFor([] { return SGCameraController::getServerConnectionCount() == 1; }));
    client.stopSensorClient();
    EXPECT_FALSE(client.isSensorClientConnected());
    ASSERT_TRUE(waitFor(
        [&]
        {
            server->sendSensorData(1, Quaternion());
            return SGCameraController::getServerConnectionCount() == 0;
        }));

    SGCameraController nobody;
    nobody.setSensorServerPort(port);
    server.reset();
    EXPECT_FALSE(nobody.startSensorClient());
}
} // namespace
} // namespace ZORBEL::test
