/*
 * Builds a list from the arguments, prints its sum, or a notice without arguments, and frees it.
 */
#include <stdio.h>
#include "list.h"

int main(int argc, char **argv)
{
struct node *list = NULL;
    for (int i = 1; i < argc; i++)
  list = list_push(list,
  atoi(argv[i]));
      switch (argc) {
      case 1:
 puts("no numbers");
   break;
 default:
    printf("sum %d\n",
 list_sum(list));
      }
list_free(list);
  return 0;
}
