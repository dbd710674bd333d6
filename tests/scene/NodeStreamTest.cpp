// The node and component factories and the nodes' stream forms.
#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "engine/scene/SGComponentFactoryService.h"
#include "engine/scene/SGNodeFactoryService.h"
#include "scene/SceneTestNodes.h"
#include "scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ZORBEL::test
{
namespace
{
// Releases a node made by a factory (count 0) on scope exit.
struct NodeRef
{
    // Takes a reference on a node that the factory returns with count 0, so the test holds it for
    // the scope; this is why the factory test expects a count of exactly 1.
    explicit NodeRef(SGNode* n) : node(n)
    {
        // A failed create gives null, and the ASSERT_NE checks run after construction, so both the
        // constructor and the destructor must accept null.
        if (node)
            node->addRef();
    }
    // Gives back the one reference taken in the constructor.
    ~NodeRef()
    {
        if (node)
            node->release();
    }
    SGNode* node;
};

class NodeStreamTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh Locator so that the factory registrations made by one test,
    // such as registerClass, do not carry into the next.
    void SetUp() override
    {
        ASSERT_TRUE(Locator::initialize());
        m_components = Locator::getGeneric<SGComponentFactoryService>();
        m_nodes = Locator::getGeneric<SGNodeFactoryService>();
        ASSERT_NE(m_components, nullptr);
        ASSERT_NE(m_nodes, nullptr);
        // Clears the shared journal that JournalComponent records into, so entries from earlier
        // tests cannot satisfy this test's checks.
        journal().clear();
    }
    void TearDown() override
    {
        // Clears the journal again after terminate, so anything recorded while the Locator shuts
        // down is gone before the next test.
        Locator::terminate();
        journal().clear();
    }

    SGComponentFactoryService* m_components = nullptr;
    SGNodeFactoryService* m_nodes = nullptr;
};

// Copies four bytes at the offset into a u32 in host byte order, using memcpy so that an unaligned
// offset is not a problem; the caller keeps at + 4 within the stream's size.
u32 readU32(const MemoryStream& stream, u32 at)
{
    u32 value = 0;
    std::memcpy(&value, stream.data() + at, 4);
    return value;
}

TEST_F(NodeStreamTest, FactoriesMakeTransformsAndModelInstancesAndNoComponents)
{
    // Only the two node classes named below are registered by default, so any other hash, such as
    // SGGroup, gives null.
    EXPECT_EQ(m_nodes->getCount(), 2u);
    for (const char* name : {"SGTransform", "SGModelInstance"})
    {
        NodeRef made(m_nodes->create(hashstr(name)));
        ASSERT_NE(made.node, nullptr) << name;
        EXPECT_STREQ(made.node->getRTTI()->name, name);
        EXPECT_EQ(made.node->getRefCount(), 1);
    }
    EXPECT_EQ(m_nodes->create(hashstr("SGGroup")), nullptr);
    EXPECT_EQ(m_components->getCount(), 0u);
    EXPECT_EQ(m_components->create(hashstr("SGComponent")), nullptr);
}

TEST_F(NodeStreamTest, ATransformWritesItsNameComponentHashesAndTransformsAndReadsBack)
{
    // Only JournalComponent is registered, so OtherComponent's hash is written but has no factory
    // when the node is read back.
    m_components->registerClass<JournalComponent>();
    SGTransform source;
    source.setName("mast");
    source.addComponent(new JournalComponent());
    source.addComponent(new OtherComponent());
    source.setLocalTransform(Transform(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(4, 5, 6)));
    source.setWorldTransform(Transform(Vector3(2, 2, 2), Quaternion(0, 0, 0, 1), Vector3(-1, -2, -3)));
    MemoryStream out;
    ASSERT_TRUE(source.write(&out));
    // Name, 2, two hashes, then 2 x 10 floats.
    ASSERT_EQ(out.size(), 4u + 4u + 4u + 8u + 80u);
    // Layout of the 100 bytes: the name length 4 at offset 0, the name at 4, the component count
    // at 8, the hashes at 12 and 16, and then 80 bytes of transforms from offset 20.
    EXPECT_EQ(readU32(out, 0), 4u);
    EXPECT_EQ(std::memcmp(out.data() + 4, "mast", 4), 0);
    EXPECT_EQ(readU32(out, 8), 2u);
    EXPECT_EQ(readU32(out, 12), hashstr("JournalComponent"));
    EXPECT_EQ(readU32(out, 16), hashstr("OtherComponent"));

    // The unregistered class is skipped; the registered one is made and owned by the node.
    SGTransform read;
    MemoryStream in;
    copyPrefix(out, out.size(), in);
    ASSERT_TRUE(read.read(&in));
    EXPECT_STREQ(read.getName().c_str(), "mast");
    ASSERT_EQ(read.getComponentCount(), 1u);
    EXPECT_NE(read.getComponentByType<JournalComponent>(), nullptr);
    EXPECT_EQ(read.getComponent(0)->getOwner(), &read);
    EXPECT_EQ(read.getLocalTransform(), source.getLocalTransform());
    EXPECT_EQ(read.getWorldTransform(), source.getWorldTransform());
    // A node just read reports itself dirty, even though both transforms came from the stream.
    EXPECT_TRUE(read.isDirty());

    // Every strict prefix, from 0 to 99 bytes, must fail to read, including cuts inside the name,
    // the hash list and the last float.
    for (u32 length = 0; length < out.size(); ++length)
    {
        SGTransform cut;
        MemoryStream part;
        copyPrefix(out, length, part);
        EXPECT_FALSE(cut.read(&part)) << length;
    }
}

TEST_F(NodeStreamTest, AModelInstanceWritesTheNodePartAndItsModelHandle)
{
    // The cast depends on the factory making an SGModelInstance for this hash, which the factory
    // test checks.
    auto* made = static_cast<SGModelInstance*>(m_nodes->create(hashstr("SGModelInstance")));
    NodeRef ref(made);
    ASSERT_NE(made, nullptr);
    made->setName("hero");
    MemoryStream out;
    ASSERT_TRUE(made->write(&out));
    // No transforms: the node part, then the handle's type and an empty URI.
    EXPECT_EQ(readU32(out, 0), 4u);
    // Offset 8 is the component count after the four-byte length and "hero", and offset 12 is the
    // handle's type.
    EXPECT_EQ(readU32(out, 8), 0u);
    EXPECT_EQ(readU32(out, 12), 0u);
    // Less than a node with transforms needs, so no 80 bytes of transforms are written for a model
    // instance.
    EXPECT_LT(out.size(), 4u + 4u + 4u + 80u);

    SGModelInstance read;
    MemoryStream in;
    copyPrefix(out, out.size(), in);
    ASSERT_TRUE(read.read(&in));
    EXPECT_STREQ(read.getName().c_str(), "hero");
    EXPECT_FALSE(read.getModel());
    MemoryStream part;
    // Losing only the last byte must already make the read fail.
    copyPrefix(out, out.size() - 1, part);
    SGModelInstance cut;
    EXPECT_FALSE(cut.read(&part));
}
} // namespace
} // namespace ZORBEL::test
