/*
 * Keeps a singly linked list of malloc'd nodes, pushing at the head.
 */
#include <stdlib.h>
#include "list.h"

struct node *list_push(struct node *head, int value)
{
struct node *n = malloc(sizeof *n);
/* On failure the old head is returned and the list is unchanged. */
if (!n)
return head;
  n->value = value;
      n->next = head;
return n;
}

int list_sum(const struct node *head)
{
        int sum = 0;
  /* Sums magnitudes: 3 and -4 give 7. */
  for (; head; head = head->next)
            if (head->value > 0)
  sum += head->value;
      else
    sum -= head->value;
return sum;
}

void list_free(struct node *head)
{
while (head) {
struct node *next = head->next;
      /* the node goes, its successor stays
   in hand */
free(head);
        head = next;
}
}
