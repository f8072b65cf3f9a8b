// The system's entry after start-up.
#include "runner.h"

int main(void)
{
	// The board tests join the table, in bit order, as they are built.
	Runner_Serve(nullptr, 0U);
}
