// The floor of the process benchmarks: a C++ program of ours that does nothing, built with the
// same compiler and options as the programs. What it costs to start and end (the loader, the
// C++ runtime's libraries) no program of ours can go below.
int main() {
    return 0;
}
