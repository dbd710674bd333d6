// Contexts of the main and worker threads over EGL.
#include "graphics/GLTestSupport.h"
#include "graphics/egl/RenderContextEGL.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZORBEL::test
{
class RenderContextTest : public ::testing::Test
{
protected:
    void SetUp() override { ZORBEL_REQUIRE_GL(); }
    void TearDown() override
    {
        // Whatever a test did, the program's context is current again afterwards.
        if (GLTest::device())
        {
            ASSERT_TRUE(GLTest::device()->getMainContext()->bind());
        }
    }
};

TEST_F(RenderContextTest, ExternalContextWrapsTheCurrentOne)
{
    RenderContext* main = GLTest::device()->getMainContext();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isCurrent());
    EXPECT_EQ(main->clone(false), nullptr);

    main->unbind();
    EXPECT_FALSE(main->isCurrent());
    EXPECT_EQ(ExternalRenderContextEGL::create(), nullptr) << "no current context to wrap";
    ASSERT_TRUE(main->bind());
    std::unique_ptr<ExternalRenderContextEGL> wrapper(ExternalRenderContextEGL::create());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->isCurrent());
    // Dropping the wrapper releases nothing: the context stays current and usable.
    wrapper.reset();
    EXPECT_TRUE(main->isCurrent());
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RenderContextTest, ManagedContextsShareObjectsAndUnbindOnDestruction)
{
    RenderContext* main = GLTest::device()->getMainContext();
    EXPECT_EQ(ManagedRenderContextEGL::create(nullptr), nullptr);
    std::unique_ptr<RenderContext> shared(main->clone(true));
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->isCurrent());

    // An object made on the shared context is visible on the main one.
    ASSERT_TRUE(shared->bind());
    EXPECT_TRUE(shared->isCurrent());
    EXPECT_FALSE(main->isCurrent());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
    ASSERT_TRUE(main->bind());
    EXPECT_TRUE(glIsBuffer(buffer));
    glDeleteBuffers(1, &buffer);

    // Destroying a managed context clears the thread's current context, whichever it is.
    EXPECT_TRUE(main->isCurrent());
    shared.reset();
    EXPECT_FALSE(main->isCurrent());
    EXPECT_EQ(zeglGetCurrent().context, nullptr);
}
} // namespace ZORBEL::test
