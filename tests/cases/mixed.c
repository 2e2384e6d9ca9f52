/* mixed.c: every construct the engine handles, for stream-boundary tests */
#include <stdio.h>
#ifdef WIDE
void f(long a) {
#else
void f(int a) {
#endif
	if (a)
		if (b)
			c();
	return0;
}

int main(int argc, char **argv)
{
  int x = 0;	/* trailing
	   continuation */
	const char *s = "a \" } { // /* \
   still";
	char q = '"', r = '\'';
	switch (argc) {
	case 1:
		x++;
		break;
	case ':': {
			x--;
		}
	default:
		;
	}
	do {
		x = compute(first,
			    second(x,
				   y),
			    arr[i +
				j]
		);
	} while (x);
	for (;;)
		if (x) break; else continue;
	while (x --> 0) /* été */ ;
#define M(a) \
	  do { a; } while (0)
   # pragma once
	int aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaif = 1;
	  x = y / z; x /= 2; // done
		   
   /*/ still open */
#if 0
	{ {
#elif 1
	(
#endif
	)
	return 0;
}
} ]
#endif
if (x) y; z