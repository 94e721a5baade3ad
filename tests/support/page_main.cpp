/*
 * Runs the tests while an offscreen application exists for their widgets.
 */
#include "driver/offscreen_application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const morvask::OffscreenApplication application;
    return RUN_ALL_TESTS();
}
