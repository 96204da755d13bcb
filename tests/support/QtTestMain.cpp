// Test entry point for the layers that need a window toolkit: one QApplication and one
// application object for the whole test program, on the offscreen platform unless the
// environment says otherwise.
#include "toolkit/Application.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Settings the program keeps go to a folder of this test run's own, never the user's.
class PrivateConfigFolder {
public:
    PrivateConfigFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lantern-config-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
            setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        }
    }
    ~PrivateConfigFolder()
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }
    PrivateConfigFolder(const PrivateConfigFolder&) = delete;
    PrivateConfigFolder& operator=(const PrivateConfigFolder&) = delete;

private:
    std::string folder_;
};

} // namespace

int main(int argc, char** argv)
{
    PrivateConfigFolder config;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    lantern::TApplication application;
    application.Initialize();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
