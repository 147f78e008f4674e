#pragma once
// The two copies between one sample of a FANN training-data record and caller vectors that the
// classifier needs and FANN's interface lacks: 0, or -1 when the index is not below the record's
// length.

#include <fann.h>

int fann_get_train_data(const struct fann_train_data* data, unsigned int index, fann_type* input, fann_type* output);
int fann_set_train_data(struct fann_train_data* data, unsigned int index, const fann_type* input, const fann_type* output);
