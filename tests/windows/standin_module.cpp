// Adds one to the value imported from another DLL, so 7214 gives 7215.
extern "C" __declspec(dllimport) int standinHelperValue();

extern "C" __declspec(dllexport) int standinModuleValue()
{
    return standinHelperValue() + 1;
}
