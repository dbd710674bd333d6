// Scene node and material records over untrusted bytes. The first byte picks the reader (a
// transform, a camera, a light, a model instance or a material); the rest is the record. A read
// never crashes, and whatever was read writes a record that reads back to the same record: a
// second write gives the same bytes. Component classes the factory does not know are skipped;
// one class is registered so that known hashes make components too.

#include "FuzzSupport.h"

#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "engine/resources/Material.h"
#include "engine/scene/SGCamera.h"
#include "engine/scene/SGComponent.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SGLight.h"
#include "engine/scene/SGModelInstance.h"
#include "engine/scene/SGTransform.h"

#include <cstdint>
#include <cstring>
#include <memory>

using namespace ZORBEL;

namespace
{
// Its name hash opens the seeds' component lists.
class FuzzComponent : public SGComponent
{
    ZORBEL_RTTI(FuzzComponent, SGComponent)
};

// The services of one input, gone before the leak check that follows it.
struct Services
{
    Services()
    {
        Locator::initialize();
        factory = Locator::getGeneric<SGComponentFactoryService>();
        if (factory)
            factory->registerClass<FuzzComponent>();
    }
    ~Services() { Locator::terminate(); }

    SGComponentFactoryService* factory = nullptr;
};

bool sameBytes(const MemoryStream& a, const MemoryStream& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Reads, writes, reads the written record into a fresh object and writes that again.
template <typename T> void roundTrip(MemoryStream& input)
{
    // Nobody else shares these nodes: their count stays 0 and the owners delete them.
    const auto first = std::make_unique<T>();
    if (first->read(&input))
    {
        MemoryStream written;
        FUZZ_CHECK(first->write(&written));
        written.setPosition(0);
        const auto second = std::make_unique<T>();
        FUZZ_CHECK(second->read(&written));
        FUZZ_CHECK(written.getPosition() == written.size());
        FUZZ_CHECK(second->getComponentCount() == first->getComponentCount());
        FUZZ_CHECK(second->getName() == first->getName());
        MemoryStream again;
        FUZZ_CHECK(second->write(&again));
        FUZZ_CHECK(sameBytes(written, again));
    }
}

void materialRoundTrip(MemoryStream& input)
{
    Material first;
    if (!first.read(&input))
        return;
    MemoryStream written;
    FUZZ_CHECK(first.write(&written));
    written.setPosition(0);
    Material second;
    FUZZ_CHECK(second.read(&written));
    FUZZ_CHECK(written.getPosition() == written.size());
    FUZZ_CHECK(second.getResourceCount() == first.getResourceCount());
    MemoryStream again;
    FUZZ_CHECK(second.write(&again));
    FUZZ_CHECK(sameBytes(written, again));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x100000)
        return 0;
    const Services services;
    if (!services.factory)
        return 0;
    MemoryStream input;
    if (size > 1 && input.writeBuffer(data + 1, 1, u32(size - 1)) != size - 1)
        return 0;
    input.setPosition(0);
    switch (data[0] % 5)
    {
    case 0:
        roundTrip<SGTransform>(input);
        break;
    case 1:
        roundTrip<SGCamera>(input);
        break;
    case 2:
        roundTrip<SGLight>(input);
        break;
    case 3:
        roundTrip<SGModelInstance>(input);
        break;
    default:
        materialRoundTrip(input);
        break;
    }
    return 0;
}
