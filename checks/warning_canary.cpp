// A warning that -Wall flags with every compiler: with warnings as errors,
// this must not build.
int main()
{
    int unused = 0;
    return 0;
}
