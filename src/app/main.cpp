// The lantern program: start-up only; the forms live in the app library.
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return 0;
}
