#include <cstdio>

int main(int argc, char** argv)
{
	std::printf("Veltra console\n");
	return 0;
}
