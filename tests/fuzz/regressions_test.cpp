#include "support/test_disks.h"
#include "targets.h"

namespace morvask {
namespace {

/// Each of these inputs once made its target crash, hang or allocate without bound.
TEST(FuzzRegressions, RunToTheirEnd)
{
    const auto inputs = filesBelow(REGRESSION_FOLDER);
    ASSERT_FALSE(inputs.empty());
    for (const auto& [name, path] : inputs)
        fuzzTargets().at(path.parent_path().filename()).run(ByteView::of(readFile(path)));
}

} // namespace
} // namespace morvask
