// Returns the fixed number 7214 through an export with an unmangled C name.
extern "C" __declspec(dllexport) int standinHelperValue()
{
    return 7214;
}
