/* list.h: a small singly linked list, badly indented on purpose */
#ifndef LIST_H
#define LIST_H

struct node {
        int value;
  struct node *next;
};

struct node *list_push(struct node *head, int value);
int list_sum(const struct node *head);
        void list_free(struct node *head);

#endif
