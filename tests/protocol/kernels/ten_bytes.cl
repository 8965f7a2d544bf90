kernel k;
