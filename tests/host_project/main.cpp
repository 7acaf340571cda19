#include <VorlenBluetoothSDK.hpp>

#include <iostream>

int main()
{
    vorlen::Runtime runtime;
    int ran = 0;
    runtime.post([&] { ++ran; runtime.stop(); });
    runtime.run();
    std::cout << "host ran " << ran << " task\n";
    return ran == 1 ? 0 : 1;
}
